#pragma once

// The picture readers' own texts, exactly as the user sees them: one section
// per reader, each text a named constant (a %s or %d is filled in by
// FormatMessage). The legacy readers keep the texts their formats' users
// know, some of them in English; a refusal for want of data is the stream's
// read error (msg::ReadError), not a reader's text.
namespace msg {

// The picture kinds.

// The Windows bitmap, its headers and the bitmaps inside icons and OLE pictures.
namespace bitmap {
inline constexpr const char* Invalid = "Image bitmap incorrecte";
}  // namespace bitmap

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

// The readers of today's formats.

// PNG, in its own English texts. Each is one line: the command line prints it
// after the file's name.
namespace png {
inline constexpr const char* InvalidFileHeader =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid "
    "header. This file may be corruped, try obtaining it again.";
inline constexpr const char* UnexpectedEnd =
    "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of the file.";
inline constexpr const char* IHDRNotFirst =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid. (IHDR chunk is not the "
    "first)";
inline constexpr const char* UnknownCriticalChunk =
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not be decoded.";
inline constexpr const char* InvalidCRC =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data (crc error)";
inline constexpr const char* InvalidIHDR =
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data (ihdr) might "
    "be corrupted";
inline constexpr const char* SizeExceeds =
    "This \"Portable Network Graphics\" image is not supported because either it's width or height exceeds the "
    "maximum size, which is 65535 pixels length.";
inline constexpr const char* UnknownCompression =
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could not be "
    "decoded.";
inline constexpr const char* UnknownInterlace =
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be decoded.";
inline constexpr const char* InvalidPalette = "The \"Portable Network Graphics\" image contains an invalid palette.";
inline constexpr const char* MissingMultipleIDAT =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
inline constexpr const char* ZLIBError =
    "Could not decompress the image because it contains invalid compressed data. Description: ";
inline constexpr const char* NoImageData = "This \"Portable Network Graphics\" image contains no data.";
inline constexpr const char* OutMemory =
    "Some operation could not be performed because the system is out of resources. Close some windows and try "
    "again.";
inline constexpr const char* NoSuchPaletteEntry = "There is no such palette entry.";
inline constexpr const char* IncompatibleChunks = "The chunks must be compatible to be assigned.";
inline constexpr const char* HeaderNotPresent =
    "This operation is not valid because the current image contains no valid header.";
inline constexpr const char* InvalidNewSize = "The new size provided for image resizing is invalid.";
}  // namespace png

// The readers over decoding libraries (WebP, HEIF and AVIF, JPEG XL), in
// French. Each %s is first the format's name ("WebP", "HEIF", "AVIF",
// "JPEG XL"); PhotoMessage fills it in.
namespace photo {
inline constexpr const char* NotThisFormat = "Ce fichier n'est pas une image %s";
inline constexpr const char* Empty = "Fichier %s vide";
inline constexpr const char* Damaged = "Image %s endommagée";
inline constexpr const char* Truncated = "Image %s tronquée";
inline constexpr const char* Unsupported = "Image %s d'un type non pris en charge";
inline constexpr const char* NoPicture = "Aucune image dans le fichier %s";
inline constexpr const char* OutOfMemory = "Mémoire insuffisante pour l'image %s";
inline constexpr const char* DecoderFailed = "Le décodeur %s ne démarre pas";
// With the format, then the width and height as GroupedNumber writes them.
inline constexpr const char* TooLarge = "Image %s trop grande : %s × %s pixels";
inline constexpr const char* TooLargeNoSize = "Image %s trop grande";
}  // namespace photo

}  // namespace msg
