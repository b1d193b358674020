// File types: extensions, colour triples, the editor, preview and image sets,
// the icon's shapes, and how fetched bytes are shown.
import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import {
  DEFAULT_COLORS,
  FILE_COLORS,
  IMAGE_EXTENSIONS,
  MIME_EXTENSIONS,
  OFFICE_EXTENSIONS,
  PREVIEW_EXTENSIONS,
} from "../../src/files/fileTypes/fileTypes";
import {
  FileIcon,
  canOpenInCollaboraByExtension,
  canPreview,
  getExtension,
  getFileIconColors,
  isImage,
  viewingOf,
} from "../../src/files/fileTypes";

const words = (text: string) => text.split(" ");

describe("extensions and colours", () => {
  it.each([
    ["backup.tar.gz", "gz"],
    ["REPORT.PDF", "pdf"],
    ["Makefile", ""],
    ["trailing.", ""],
    [".bashrc", "bashrc"],
  ])("%s has the extension %j", (name, extension) => {
    expect(getExtension(name)).toBe(extension);
  });

  it("has a colour for each of the 90 extensions, in upper-case hex", () => {
    expect(Object.keys(FILE_COLORS).sort()).toEqual(
      words(
        "pdf doc docx docm dot dotx dotm odt rtf xls xlsx xlsm xlt xltx xltm ods csv ppt pptx pptm pot potx potm odp jpg jpeg png gif bmp webp svg ico tiff tif zip rar 7z tar gz gzip bz2 xz mp3 wav ogg flac aac wma m4a mp4 avi mkv mov wmv flv webm mpeg mpg txt html htm css js ts json xml xsl py java c cpp h hpp sql sh bat ps1 rb php go rs swift kt eml msg exe dmg iso apk ipa",
      ).sort(),
    );
    for (const triple of Object.values(FILE_COLORS)) {
      expect(triple).toHaveLength(3);
      for (const colour of triple) expect(colour).toMatch(/^#[0-9A-F]{6}$/);
    }
  });

  it.each([
    ["a.pdf", ["#FF6B6B", "#E05252", "#CC4444"]],
    ["a.DOCX", ["#4A90D9", "#3B7CC0", "#2D68A8"]],
    ["a.odt", ["#4A90D9", "#3B7CC0", "#2D68A8"]],
    ["a.rtf", ["#5BA0E0", "#4990D0", "#3B80C0"]],
    ["a.ods", ["#4CAF50", "#43A047", "#388E3C"]],
    ["a.csv", ["#66BB6A", "#5AAF5E", "#4EA352"]],
    ["a.odp", ["#FF9800", "#FB8C00", "#F57C00"]],
    ["a.jpg", ["#E91E63", "#D81B60", "#C2185B"]],
    ["a.png", ["#9C27B0", "#8E24AA", "#7B1FA2"]],
    ["a.zip", ["#795548", "#6D4C41", "#5D4037"]],
    ["a.mp3", ["#00BCD4", "#00ACC1", "#0097A7"]],
    ["a.mp4", ["#673AB7", "#5E35B1", "#512DA8"]],
    ["a.txt", ["#607D8B", "#546E7A", "#455A64"]],
    ["a.exe", ["#607D8B", "#546E7A", "#455A64"]],
    ["a.dmg", ["#607D8B", "#546E7A", "#455A64"]],
    ["a.js", ["#FFEB3B", "#FDD835", "#FBC02D"]],
    ["a.py", ["#3776AB", "#2D6A9F", "#235E93"]],
    ["a.eml", ["#EA4335", "#DA3325", "#CA2315"]],
    ["a.msg", ["#0078D4", "#0068C4", "#0058B4"]],
    ["a.md", ["#9E9E9E", "#8E8E8E", "#7E7E7E"]],
  ])("%s is drawn in %j", (name, triple) => {
    expect(getFileIconColors(name)).toEqual(triple);
  });

  it("maps the 32 media types to extensions", () => {
    expect(MIME_EXTENSIONS).toEqual({
      "application/pdf": "pdf",
      "application/msword": "doc",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document": "docx",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet": "xlsx",
      "application/vnd.openxmlformats-officedocument.presentationml.presentation": "pptx",
      "application/vnd.ms-excel": "xls",
      "application/vnd.ms-powerpoint": "ppt",
      "application/zip": "zip",
      "application/x-rar-compressed": "rar",
      "application/x-7z-compressed": "7z",
      "application/gzip": "gz",
      "text/plain": "txt",
      "text/html": "html",
      "text/css": "css",
      "text/javascript": "js",
      "application/javascript": "js",
      "application/json": "json",
      "application/xml": "xml",
      "text/xml": "xml",
      "image/jpeg": "jpg",
      "image/png": "png",
      "image/gif": "gif",
      "image/webp": "webp",
      "image/svg+xml": "svg",
      "image/bmp": "bmp",
      "audio/mpeg": "mp3",
      "audio/wav": "wav",
      "audio/ogg": "ogg",
      "video/mp4": "mp4",
      "video/webm": "webm",
      "video/x-msvideo": "avi",
      "message/rfc822": "eml",
    });
    for (const extension of Object.values(MIME_EXTENSIONS))
      expect(FILE_COLORS).toHaveProperty(extension);
  });

  it.each([
    ["report", "application/pdf", FILE_COLORS.pdf],
    ["report", "Application/PDF; name=x", FILE_COLORS.pdf],
    ["report", "", DEFAULT_COLORS],
    ["report", "application/x-unknown", DEFAULT_COLORS],
    ["notes.txt", "application/pdf", FILE_COLORS.txt],
    ["notes.md", "application/pdf", DEFAULT_COLORS],
  ])("%s typed %j takes its colours from the name first", (name, type, triple) => {
    expect(getFileIconColors(name, type)).toEqual(triple);
  });
});

describe("what opens where", () => {
  it("holds the office, previewable and image sets", () => {
    expect([...OFFICE_EXTENSIONS]).toEqual(
      words(
        "doc docx docm dot dotm dotx odt rtf xls xlsx xlsm xlt xltm xltx ods csv ppt pptx pptm pot potm potx odp",
      ),
    );
    expect([...PREVIEW_EXTENSIONS]).toEqual(
      words("jpg jpeg png gif webp svg bmp pdf txt html htm css js json xml"),
    );
    expect([...IMAGE_EXTENSIONS]).toEqual(words("jpg jpeg png gif webp svg bmp ico tiff tif"));
  });

  it.each([
    ["Deck.PPTX", true, false, false],
    ["notes.md", false, false, false],
    ["photo.JPG", false, true, true],
    ["scan.tiff", false, false, true],
    ["page.htm", false, true, false],
    ["noextension", false, false, false],
  ])("%s: editor %s, preview %s, image %s", (name, office, preview, image) => {
    expect([canOpenInCollaboraByExtension(name), canPreview(name), isImage(name)]).toEqual([
      office,
      preview,
      image,
    ]);
  });
});

describe("FileIcon", () => {
  const icon = (props: Record<string, unknown>) =>
    mount(FileIcon, { props: props as { filename: string } });

  it.each([["folder"], ["Directory"], ["FOLDER"], ["photos/"]])(
    "draws %s as a folder",
    (filename) => {
      const svg = icon({ filename, size: 48 }).find("svg");
      expect(svg.attributes()).toMatchObject({
        "data-shape": "folder",
        viewBox: "0 0 48 40",
        width: "48",
        height: "40",
      });
      expect(svg.findAll("[fill]").map((e) => e.attributes("fill"))).toEqual([
        "#FFA000",
        "#FFE082",
      ]);
      expect(svg.find("text").exists()).toBe(false);
    },
  );

  it.each([
    ["archive.tar.gz", undefined, "GZ", FILE_COLORS.gz],
    ["model.jsonld", undefined, "JSON", DEFAULT_COLORS],
    ["Slides.pptx", undefined, "PPTX", FILE_COLORS.pptx],
    ["report", "application/pdf", "", FILE_COLORS.pdf],
    ["folder.txt", undefined, "TXT", FILE_COLORS.txt],
  ])("draws %s as a page with the band %j", (filename, mimeType, band, triple) => {
    const svg = icon({ filename, mimeType }).find("svg");
    expect(svg.attributes()).toMatchObject({
      "data-shape": "page",
      viewBox: "0 0 48 56",
      width: "24",
      height: "28",
    });
    expect(svg.findAll("[fill]").map((e) => e.attributes("fill"))).toEqual([...triple, "#fff"]);
    expect(svg.find("rect").attributes()).toMatchObject({
      x: "0",
      y: "32",
      width: "48",
      height: "18",
      rx: "2",
    });
    const text = svg.find("text");
    expect(text.text()).toBe(band);
    expect(text.attributes()).toMatchObject({
      x: "24",
      y: "45",
      "font-family": "Arial",
      "font-size": "11",
      "font-weight": "bold",
    });
  });
});

describe("viewing fetched bytes", () => {
  it.each([
    ["page.html", "application/octet-stream", "frame", "text/html"],
    ["PAGE.HTM", "", "frame", "text/html"],
    ["attachment", "text/html; charset=utf-8", "frame", "text/html"],
    ["a.xhtml", "", "frame", "application/xhtml+xml"],
    ["a.bin", "application/xhtml+xml", "frame", "application/xhtml+xml"],
    ["logo.svg", "", "image", "image/svg+xml"],
    ["logo", "image/svg+xml", "image", "image/svg+xml"],
    ["feed.xml", "application/octet-stream", "source", "text/plain"],
    ["app.js", "", "source", "text/plain"],
    ["data", "text/xml", "source", "text/plain"],
    ["data", "application/xml", "source", "text/plain"],
    ["run", "text/javascript", "source", "text/plain"],
    ["run", "application/javascript", "source", "text/plain"],
    ["photo.png", "image/png", "direct", "image/png"],
    ["doc.pdf", "application/pdf", "direct", "application/pdf"],
    ["notes.txt", "text/plain", "direct", "text/plain"],
  ])("%s typed %j is shown as %s with the type %j", (name, type, mode, urlType) => {
    expect(viewingOf(name, type)).toEqual({ mode, type: urlType });
  });
});
