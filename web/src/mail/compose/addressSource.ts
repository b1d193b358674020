// Where a recipient address comes from, and the colours its chip shows.

export type AddressSource = "contact" | "group" | "recent" | "domain" | "manual";

export interface AddressSourceInfo {
  source: AddressSource;
  name: string;
  icon: string;
}

/** What a recipient chip dragged to another field carries. */
export interface DroppedRecipient {
  email: string;
  source: AddressSource;
  fromField: string;
}

export interface ChipColors {
  background: string;
  border: string;
  text: string;
}

const MANUAL: ChipColors = { background: "#f3f4f6", border: "#d1d5db", text: "#374151" };

export const ADDRESS_SOURCE_COLORS: Readonly<Record<AddressSource, ChipColors>> = {
  contact: { background: "#dbeafe", border: "#93c5fd", text: "#1d4ed8" },
  group: { background: "#ccfbf1", border: "#5eead4", text: "#0f766e" },
  recent: { background: "#fef3c7", border: "#fcd34d", text: "#b45309" },
  domain: { background: "#ede9fe", border: "#c4b5fd", text: "#6d28d9" },
  manual: MANUAL,
};

/** The darker pairs of the dark theme. */
export const DARK_SOURCE_COLORS: Readonly<Record<AddressSource, ChipColors>> = {
  contact: { background: "#1e3a8a", border: "#1d4ed8", text: "#bfdbfe" },
  group: { background: "#134e4a", border: "#0f766e", text: "#99f6e4" },
  recent: { background: "#78350f", border: "#b45309", text: "#fde68a" },
  domain: { background: "#4c1d95", border: "#6d28d9", text: "#ddd6fe" },
  manual: { background: "#374151", border: "#4b5563", text: "#e5e7eb" },
};

export function sourceColors(source: string): ChipColors {
  return Object.hasOwn(ADDRESS_SOURCE_COLORS, source)
    ? ADDRESS_SOURCE_COLORS[source as AddressSource]
    : MANUAL;
}

export { lookupAddressSource } from "./completion";
