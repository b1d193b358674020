// What the helper reports as shared by and with the user, in one shape:
// every grant with its preset, every subscription with its owner.
import { formatRights, getOwnerFromPath, getPresetFromRights } from "../../core/engine";
import { getFolderNameFromPath } from "./subscriptions";

export type Preset = "none" | "readOnly" | "readWrite" | "editor" | "full" | "custom";

export const PRESET_LABELS: Readonly<Record<Preset, string>> = {
  none: "No Access",
  readOnly: "Read Only",
  readWrite: "Read & Write",
  editor: "Editor",
  full: "Full Access",
  custom: "Custom",
};

export interface Grant {
  identity: string;
  rights: string;
  preset: Preset;
}

export interface MyShares {
  mailboxShares: Array<{ mailbox: string; sharedWith: Grant[] }>;
  fileShares: Array<{ path: string; sharedWith: Grant[] }>;
  accountACL: Grant[];
}

export interface MailSubscription {
  owner: string;
  mailbox: string;
  folder: string;
}

export interface FileSubscription {
  owner: string;
  path: string;
}

export interface SharedWithMe {
  mailSubscriptions: MailSubscription[];
  fileSubscriptions: FileSubscription[];
}

type Loose = Record<string, unknown>;

const list = (value: unknown): Loose[] =>
  Array.isArray(value)
    ? value.filter((v): v is Loose => Boolean(v) && typeof v === "object" && !Array.isArray(v))
    : [];

const text = (value: unknown): string => (typeof value === "string" ? value : "");

const field = (data: unknown, name: string): unknown =>
  data && typeof data === "object" ? (data as Loose)[name] : undefined;

function presetOf(rights: string): Preset {
  const preset = getPresetFromRights(rights);
  return preset in PRESET_LABELS ? (preset as Preset) : "custom";
}

function grants(value: unknown): Grant[] {
  return list(value)
    .map((g) => ({ identity: text(g.identity), rights: text(g.rights) }))
    .filter((g) => g.identity !== "")
    .map((g) => ({ ...g, preset: presetOf(g.rights) }));
}

export function normaliseMyShares(data: unknown): MyShares {
  return {
    mailboxShares: list(field(data, "mailboxShares"))
      .map((s) => ({ mailbox: text(s.mailbox), sharedWith: grants(s.sharedWith) }))
      .filter((s) => s.mailbox !== ""),
    fileShares: list(field(data, "fileShares"))
      .map((s) => ({ path: text(s.path), sharedWith: grants(s.sharedWith) }))
      .filter((s) => s.path !== ""),
    accountACL: grants(field(data, "accountACL")),
  };
}

export function normaliseSharedWithMe(data: unknown): SharedWithMe {
  return {
    mailSubscriptions: list(field(data, "mailSubscriptions"))
      .map((s) => {
        const mailbox = text(s.mailbox) || text(s.path);
        return {
          mailbox,
          owner: text(s.owner) || getOwnerFromPath(mailbox) || "",
          folder: text(s.folder) || getFolderNameFromPath(mailbox),
        };
      })
      .filter((s) => s.mailbox !== ""),
    fileSubscriptions: list(field(data, "fileSubscriptions"))
      .map((s) => ({
        path: text(s.path),
        owner: text(s.owner) || getOwnerFromPath(text(s.path)) || "",
      }))
      .filter((s) => s.path !== ""),
  };
}

/** A grant in words: its preset's label, else the rights as they stand. */
export function mailboxGrantLabel(grant: Grant): string {
  return grant.preset === "custom" ? grant.rights : PRESET_LABELS[grant.preset];
}

/** A file grant in words: its preset's label, else the engine's wording of the rights. */
export function fileGrantLabel(grant: Grant): string {
  return grant.preset === "custom" ? formatRights(grant.rights) : PRESET_LABELS[grant.preset];
}
