#pragma once

// The report components' own texts, exactly as the user sees them.
namespace rmsg {
inline constexpr const char* LayoutParentRefused = "TPRPage can not set on ";  // followed by the class name
inline constexpr const char* ItemParentRefused = "this component must set on TPRPanel";
inline constexpr const char* InvalidColCount = "invalid colcount";
inline constexpr const char* InvalidRowCount = "invalid rowcount";
inline constexpr const char* OnlyBitmap = "only bitmap image is allowed.";
inline constexpr const char* OnlyJpeg = "Seules les images jpeg sont autorisées !     ";
inline constexpr const char* ImageCountOver = "image count over max value..";
inline constexpr const char* DocumentIsNull = "document is null..";
inline constexpr const char* NotOnPage = "OwnerPage --the component is not on a page.";
inline constexpr const char* NoDocument = "PrintPage --document is null..";
}  // namespace rmsg
