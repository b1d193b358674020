// Lookups in the server's element tree of a message (EMail, MIME parts).

import type { ZENROElement } from "../../core/xml";

export const attr = (el: ZENROElement, name: string): string | undefined =>
  typeof el[name] === "string" ? el[name] : undefined;

export const children = (el: ZENROElement | undefined): ZENROElement[] => el?._children ?? [];

export const childOf = (el: ZENROElement | undefined, tag: string): ZENROElement | undefined =>
  children(el).find((c) => c._tagName === tag);

/** A MIME part of the type (and subtype), compared without case. */
export const isMimePart = (el: ZENROElement, type: string, subtype?: string): boolean =>
  el._tagName === "MIME" &&
  attr(el, "type")?.toLowerCase() === type &&
  (subtype === undefined || attr(el, "subtype")?.toLowerCase() === subtype);

/** An integer attribute; 0 when it does not read. */
export function readSize(text: string | undefined): number {
  const value = parseInt(text ?? "", 10);
  return Number.isNaN(value) ? 0 : value;
}
