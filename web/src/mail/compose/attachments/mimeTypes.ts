// Media types guessed from a file's extension, for entries that carry none.
import { getExtension } from "../../../files/fileTypes/fileTypes";

const STORAGE_TYPES: Readonly<Record<string, string>> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  bmp: "image/bmp",
  webp: "image/webp",
  svg: "image/svg+xml",
  ico: "image/x-icon",
  tiff: "image/tiff",
  tif: "image/tiff",
  pdf: "application/pdf",
  doc: "application/msword",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xls: "application/vnd.ms-excel",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  ppt: "application/vnd.ms-powerpoint",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  odt: "application/vnd.oasis.opendocument.text",
  ods: "application/vnd.oasis.opendocument.spreadsheet",
  odp: "application/vnd.oasis.opendocument.presentation",
  rtf: "application/rtf",
  txt: "text/plain",
  csv: "text/csv",
  zip: "application/zip",
  rar: "application/x-rar-compressed",
  "7z": "application/x-7z-compressed",
  tar: "application/x-tar",
  gz: "application/gzip",
  mp3: "audio/mpeg",
  wav: "audio/wav",
  ogg: "audio/ogg",
  m4a: "audio/mp4",
  mp4: "video/mp4",
  avi: "video/x-msvideo",
  mov: "video/quicktime",
  mkv: "video/x-matroska",
  webm: "video/webm",
  html: "text/html",
  htm: "text/html",
  css: "text/css",
  js: "application/javascript",
  json: "application/json",
  xml: "application/xml",
};

// The types a file opens under; every one of them is also in the table above.
const OPENING_EXTENSIONS = new Set(
  "pdf jpg jpeg png gif webp svg bmp txt html htm css js json xml mp3 wav mp4 webm".split(" "),
);

const lookup = (name: string, known: (extension: string) => boolean) => {
  const extension = getExtension(name);
  return known(extension) && Object.hasOwn(STORAGE_TYPES, extension)
    ? STORAGE_TYPES[extension]
    : undefined;
};

/** The type of a stored file by its extension; unknown extensions give none. */
export const storageTypeOf = (name: string): string | undefined => lookup(name, () => true);

/** The type an attachment opens under: its own, else by extension, else octet-stream. */
export function openingTypeOf(name: string, type: string | undefined): string {
  return (
    type ||
    lookup(name, (extension) => OPENING_EXTENSIONS.has(extension)) ||
    "application/octet-stream"
  );
}

/** The two halves of a media type. */
export function splitType(type: string): { type: string; subType: string } {
  const slash = type.indexOf("/");
  return slash < 0
    ? { type, subType: "" }
    : { type: type.slice(0, slash), subType: type.slice(slash + 1) };
}
