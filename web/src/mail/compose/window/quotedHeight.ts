// How high the quoted original's frame is: the frame cannot report its own
// content, so the height follows the text's lines, from 40 to 300 pixels.

export const QUOTED_MIN_PX = 40;
export const QUOTED_MAX_PX = 300;
const LINE_PX = 22;
const PADDING_PX = 16;
const CHARS_PER_LINE = 90;

/** The frame height for the sanitised HTML. */
export function quotedFrameHeight(html: string): number {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const text = doc.body.innerText ?? doc.body.textContent ?? "";
  const breaks = doc.body.querySelectorAll("br, p, div, li, tr, h1, h2, h3, h4, h5, h6").length;
  const lines = Math.max(breaks, Math.ceil(text.length / CHARS_PER_LINE)) + 1;
  const images = doc.body.querySelectorAll("img, table").length * 4;
  const height = PADDING_PX + (lines + images) * LINE_PX;
  return Math.min(QUOTED_MAX_PX, Math.max(QUOTED_MIN_PX, height));
}
