/*
 * Gathers the error texts of the PDF engine as constants, so that the code that throws names a
 * text instead of spelling it. Some are complete, some hold a %s or %d for FormatMessage, and a
 * few are joined to a name before or after them. The spelling is part of what callers see, so
 * changing a text changes behaviour. Being inline, the constants can be included by many sources
 * without clashing.
 */
#pragma once

// The PDF engine's own texts, exactly as the caller sees them; %s and %d are
// filled by FormatMessage.
namespace pdfmsg {
inline constexpr const char* AddObjectWrongType = "AddObject --wrong object type.";
// Used for TPdfDictionary::Element, where index -1 gives "List index out of bounds (-1)".
inline constexpr const char* IndexOutOfBounds = "List index out of bounds (%d)";
// Raised by the file writer when a position does not fit in 32 bits.
inline constexpr const char* FileTooLarge = "SaveToStream --file too large.";
// Raised when the data of one stream is longer than its 32-bit Length can tell.
inline constexpr const char* StreamTooLarge = "stream too large.";
// Raised when an object that is not indirect is asked to write its numbered block.
inline constexpr const char* WrongObjectType = "internal error wrong object type";
// Thrown by the default constructor of TPdfVirtualObject, which has no number to refer to.
inline constexpr const char* VirtualObjectNotCreated = "virtualObject must be create by CreateVirtual method.";
// Raised for a null dictionary value, and when a direct object is given where an indirect one
// belongs or the reverse.
inline constexpr const char* WrongObject = "internal error. wrong object.";
inline constexpr const char* OutlineInvalidParent = "CreateEntry --invalid parent.";
inline constexpr const char* DocumentIsNull = " --document is null.";  // after the operation's name
inline constexpr const char* AddPageNoPages = "AddPage --current pages null.";
inline constexpr const char* CanvasNoDocument = "GetCanvas --Document is null";
inline constexpr const char* InfoNoDocument = "GetInfo --this method can not use this state..";
inline constexpr const char* RootNoDocument = "GetRoot --this method can not use this state..";
inline constexpr const char* OutlineRootNoDocument = "GetOutlineRoot --document is null..";
inline constexpr const char* OutlineRootNotOutlineMode = "GetOutlineRoot --not use outline mode..";
inline constexpr const char* FontNoDocument = "GetFont --document is null.";
inline constexpr const char* InvalidFontName = "CreateFont --InvalidFontName:";  // followed by the name asked for
inline constexpr const char* XObjectIsNull = "RegisterXObject --AObject is null";
inline constexpr const char* NotXObject = "RegisterXObject --not XObject";
// The %s takes the name, so this text has to pass through FormatMessage before it is thrown.
inline constexpr const char* DuplicateXObjectName = "RegisterXObject --dupulicate name: %s";
inline constexpr const char* XObjectNotRegistered = "RegisterXObject --object is not registered.";
inline constexpr const char* ImageAlreadyExists = "AddImage --the image named %s is already exists..";
inline constexpr const char* InvalidPdfImage = "AddImage --the image is not valid TPdfImage..";
inline constexpr const char* NothingToSave = "SaveToStream --there is no document to save.";
inline constexpr const char* OnlyJpegImage = "only jpeg image is allowed.";
inline constexpr const char* PictureTooLarge = "CreateImage --picture too large.";
inline constexpr const char* PictureIsNull = "CreateImage --picture is null.";
inline constexpr const char* InvalidWordSpace = "SetWordSpace --invalid word space";
inline constexpr const char* InvalidCharSpace = "SetCharSpace --invalid char space";
inline constexpr const char* InvalidFontSize = "SetCharSpace --invalid font size";
inline constexpr const char* InvalidLeading = "SetLeading --invalid font size";
inline constexpr const char* InvalidHorizontalScaling = "SetHorizontalScaling --invalid font size";
inline constexpr const char* CanvasNoPage = "GetPage --the Page is nil";
inline constexpr const char* CanvasNoDoc = "ERROR: GetDoc documant is nil.";
inline constexpr const char* PageSizeNotChangeable = "Can not chenge width of this page..";
inline constexpr const char* XObjectNotFound = " --XObject not found: %s";  // after the operator's name
inline constexpr const char* Only8BitImage = "only 8 bit color image is allowed.";
inline constexpr const char* NoPalette = "failed to get Palette..";
inline constexpr const char* InvalidImageClassName = "AddImage --InvalidImageClassName:%s";
}  // namespace pdfmsg
