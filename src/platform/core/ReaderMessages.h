#pragma once

// The picture readers' own texts, exactly as the user sees them: one section
// per reader, each text a named constant (a %s or %d is filled in by
// FormatMessage). The legacy readers keep the texts their formats' users
// know, some of them in English; a refusal for want of data is the stream's
// read error (msg::ReadError), not a reader's text.
namespace msg {

// The picture kinds.

// The GIF kind with its frames (TGIFImage).
namespace gif {
inline constexpr const char* BadSignature = "Ce fichier n'est pas une image GIF";
inline constexpr const char* Truncated = "Image GIF tronquée";
inline constexpr const char* BadCode = "Image GIF endommagée : code LZW incorrect";
inline constexpr const char* BadCodeSize = "Image GIF endommagée : taille de code LZW incorrecte";
inline constexpr const char* BadImageSize = "Image GIF endommagée : taille d'image incorrecte";
inline constexpr const char* NoImage = "Aucune image dans le fichier GIF";
}  // namespace gif

namespace icon {
inline constexpr const char* Invalid = "Image icône incorrecte";
}  // namespace icon

// With libjpeg's message code, then its text.
namespace jpeg {
inline constexpr const char* Error = "Erreur JPEG #%d";
inline constexpr const char* ErrorWithText = "Erreur JPEG #%d : %s";
}  // namespace jpeg

namespace metafile {
inline constexpr const char* Invalid = "MetaFichier incorrect";
}  // namespace metafile

// The readers of the legacy formats.
namespace autodesk {
inline constexpr const char* NotOldStyle = "Cannot load image. Only old style Autodesk images are supported.";
}  // namespace autodesk

// The first picture of a GIF file (TGIFGraphic).
namespace gifgraphic {
inline constexpr const char* NotGif = "Not a valid GIF file.";
inline constexpr const char* InvalidOpcode = "GIF LZW: invalid opcode.";
inline constexpr const char* InvalidCodeSize = "GIF LZW: invalid code size.";
}  // namespace gifgraphic

namespace pcd {
inline constexpr const char* WrongFormat = "PCD: wrong image format.";
}  // namespace pcd

namespace pcx {
inline constexpr const char* NotPcx = "Not a PCX or SCR file.";
inline constexpr const char* WrongPixelFormat = "PCX: wrong pixel format";
}  // namespace pcx

// PBM, PGM, PPM, PAM and PFM.
namespace pnm {
inline constexpr const char* NotPpm = "Not a valid ppm file.";
inline constexpr const char* ReadError = "PPM: Stream read error.";
inline constexpr const char* UnknownKind = "PPM: unknown kind P%s.";
inline constexpr const char* BadMaxValue = "PPM: invalid maximum value %d.";
inline constexpr const char* BadPamHeader = "PAM: invalid header.";
inline constexpr const char* BadPamLine = "PAM: invalid header line '%s'.";
inline constexpr const char* UnknownTuple = "PAM: tuple type '%s' is not read.";
inline constexpr const char* DepthMismatch = "PAM: depth %s does not fit tuple type '%s'.";
inline constexpr const char* BadScale = "PFM: invalid scale.";
}  // namespace pnm

namespace psd {
inline constexpr const char* NotPsd = "Not a valid psd file.";
}  // namespace psd

namespace rla {
inline constexpr const char* NotRgb = "RLA: image must be RGB(A).";
}  // namespace rla

namespace sgi {
inline constexpr const char* NotSgi = "Not a valid sgi, bw or rgb(a) image.";
}  // namespace sgi

namespace targa {
inline constexpr const char* InvalidImage = "Targa: invalid image";
}  // namespace targa

// TIFF, its decoders (LZW, Deflate, JPEG) included.
namespace tiff {
inline constexpr const char* InvalidFile = "Invalid TIFF file.";
inline constexpr const char* UnknownCompression = "TIFF: Unknown compression scheme";
inline constexpr const char* DeepPalette = "TIFF: Palette images of more than 8 bits per sample are not supported.";
inline constexpr const char* DeepYCbCr = "TIFF: YCbCr pictures of other than 8 bits per sample are not supported.";
inline constexpr const char* BadSubsampling =
    "TIFF: Invalid YCbCr subsampling (1, 2 or 4 pixels across and down, three samples per pixel).";
inline constexpr const char* BadYCbCrValues = "TIFF: Invalid YCbCrCoefficients or ReferenceBlackWhite values.";
// With the width and height.
inline constexpr const char* TooLittleData =
    "TIFF: The file holds too little data for a picture of %s x %s pixels; it may be cut short or damaged.";
inline constexpr const char* OutOfMemory = "TIFF: Not enough memory for a picture of %s x %s pixels.";
inline constexpr const char* OldStyleJpeg =
    "TIFF : la compression JPEG de l'ancienne forme (6) n'est pas prise en charge ; seule la forme actuelle (7) "
    "est lue.";
inline constexpr const char* JpegLayout =
    "TIFF : les images JPEG lues sont en niveaux de gris, RGB ou YCbCr, de 8 bits par échantillon, sans canal "
    "supplémentaire.";
inline constexpr const char* FloatPredictor = "TIFF : le prédicteur à virgule flottante (3) n'est pas pris en charge.";
inline constexpr const char* InvalidLzwCode = "TIF LZW: invalid opcode.";
inline constexpr const char* DamagedDeflate = "TIFF : données Deflate endommagées.";
// The JPEG frame's width, height and components, then the strip's.
inline constexpr const char* WrongJpegBlock =
    "TIFF : un flux JPEG ne correspond pas à sa bande (%s x %s pixels, composantes : %s ; attendu : %s pixels de "
    "large, %s lignes au plus, composantes : %s).";
}  // namespace tiff

}  // namespace msg
