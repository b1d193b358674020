// The crop box of the image editor, in the picture's own pixels.

export type Box = { x: number; y: number; w: number; h: number };
export type Handle = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";

export const HANDLES: Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];
export const MIN_CROP_PX = 20;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The box moved by (dx, dy), kept inside the picture. */
export function moveBox(box: Box, dx: number, dy: number, width: number, height: number): Box {
  return {
    ...box,
    x: clamp(box.x + dx, 0, width - box.w),
    y: clamp(box.y + dy, 0, height - box.h),
  };
}

/** The box with the handle's edges moved, inside the picture and no smaller than the minimum. */
export function resizeBox(
  box: Box,
  handle: Handle,
  dx: number,
  dy: number,
  width: number,
  height: number,
): Box {
  let left = box.x;
  let top = box.y;
  let right = box.x + box.w;
  let bottom = box.y + box.h;
  if (handle.includes("w")) left = clamp(left + dx, 0, right - MIN_CROP_PX);
  if (handle.includes("e")) right = clamp(right + dx, left + MIN_CROP_PX, width);
  if (handle.includes("n")) top = clamp(top + dy, 0, bottom - MIN_CROP_PX);
  if (handle.includes("s")) bottom = clamp(bottom + dy, top + MIN_CROP_PX, height);
  return { x: left, y: top, w: right - left, h: bottom - top };
}

/** Draws the box's area of the picture and answers it as a PNG data URL. */
export function cropToDataUrl(image: HTMLImageElement, box: Box): string {
  const canvas = document.createElement("canvas");
  const area = {
    x: Math.round(box.x),
    y: Math.round(box.y),
    w: Math.round(box.w),
    h: Math.round(box.h),
  };
  canvas.width = area.w;
  canvas.height = area.h;
  canvas.getContext("2d")!.drawImage(image, area.x, area.y, area.w, area.h, 0, 0, area.w, area.h);
  return canvas.toDataURL("image/png");
}
