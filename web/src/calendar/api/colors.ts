// Calendar colours and the selection of calendars, kept in the server
// preference element CalendarMailboxes.

import { getZENROClient } from "../../core/client";
import { registerCleanup } from "../../core/cleanup";
import { escapeXml } from "../../core/xml";
import { attr, children } from "../../mail/api/mimeTree";
import type { CalendarFolder } from "./records";

const PALETTE: ReadonlyArray<readonly [string, string]> = [
  ["#00C7BB", "#008B83"],
  ["#FF63B5", "#86003E"],
  ["#C92A9C", "#8D1D6D"],
  ["#C00059", "#86003E"],
  ["#ED2630", "#A61B22"],
  ["#F16822", "#A94918"],
  ["#73BF43", "#50862F"],
  ["#00809B", "#005A6D"],
  ["#653EFF", "#47348E"],
  ["#7CB1EC", "#577CA5"],
  ["#B93EE8", "#822BA2"],
  ["#50BBED", "#3883A6"],
  ["#F5B000", "#AC7B00"],
  ["#009DD0", "#006E92"],
  ["#0070D8", "#004E97"],
];
const [FALLBACK_COLOR, FALLBACK_TEXT] = PALETTE[0];

const colorIndex = new Map<string, number>();

type Available = ReadonlyArray<CalendarFolder | string>;
const pathOf = (entry: CalendarFolder | string) => (typeof entry === "string" ? entry : entry.path);

function assignIndex(path: string, available: Available): number {
  const taken = new Set(colorIndex.values());
  let index = PALETTE.findIndex((_, i) => !taken.has(i));
  if (index < 0) index = Math.max(available.map(pathOf).indexOf(path), 0) % PALETTE.length;
  colorIndex.set(path, index);
  return index;
}

export function getCalendarColorIndex(path: string): number | undefined {
  return colorIndex.get(path);
}

/** The calendar's colour; a calendar without one gets the lowest free index. */
export function getCalendarColor(path: string, available: Available = []): string {
  const index = colorIndex.get(path) ?? assignIndex(path, available);
  return PALETTE[index]?.[0] ?? FALLBACK_COLOR;
}

export function getCalendarTextColor(path: string): string {
  return PALETTE[colorIndex.get(path) ?? -1]?.[1] ?? FALLBACK_TEXT;
}

export function getAvailableColors(): Array<{ color: string; textColor: string }> {
  return PALETTE.map(([color, textColor]) => ({ color, textColor: textColor || "#000000" }));
}

/** Sets a palette index; answers false for anything but 0 to 14. */
export function setCalendarColor(path: string, index: number): boolean {
  if (!Number.isInteger(index) || index < 0 || index >= PALETTE.length) return false;
  colorIndex.set(path, index);
  return true;
}

export async function loadCalendarPreferences(): Promise<{ selectedCalendars: string[] }> {
  const selectedCalendars: string[] = [];
  try {
    const { data } = await getZENROClient().request("prefsRead");
    const element = children(data[0]).find((c) => c._tagName === "CalendarMailboxes");
    for (const calendar of children(element)) {
      const name = attr(calendar, "name");
      if (calendar._tagName !== "calendar" || !name) continue;
      colorIndex.set(name, parseInt(attr(calendar, "color") ?? "", 10) || 0);
      const selected = attr(calendar, "selected");
      if (selected === "1" || selected === "true") selectedCalendars.push(name);
    }
  } catch (err) {
    console.error("[Calendar] reading the calendar preferences failed:", err);
  }
  return { selectedCalendars };
}

const flatten = (nodes: ReadonlyArray<CalendarFolder>): CalendarFolder[] =>
  nodes.flatMap((node) => [node, ...flatten(node.children ?? [])]);

export async function saveCalendarPreferences(
  available: ReadonlyArray<CalendarFolder>,
  selected: Iterable<string>,
): Promise<void> {
  const chosen = new Set(selected);
  const entries = flatten(available).map(
    ({ path }) =>
      `<calendar name="${escapeXml(path)}" color="${colorIndex.get(path) ?? 0}" ` +
      `selected="${chosen.has(path) ? "1" : "0"}"/>`,
  );
  try {
    await getZENROClient().request("prefsStore", {
      body: `<CalendarMailboxes>${entries.join("")}</CalendarMailboxes>`,
    });
  } catch (err) {
    console.error("[Calendar] saving the calendar preferences failed:", err);
  }
}

/** Forgets the colour of a calendar that is gone. */
export function forgetCalendarColor(path: string): void {
  colorIndex.delete(path);
}

/** Forgets the colours of the signed-out user. */
export function clearCalendarColors(): void {
  colorIndex.clear();
}

registerCleanup("calendarColors", clearCalendarColors);
