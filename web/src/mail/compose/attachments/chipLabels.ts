// What an attachment chip shows: its shortened name, its size and which of
// its buttons apply.
import { canOpenInCollaboraByExtension, canPreview } from "../../../files/fileTypes";
import type { ComposerAttachment } from "../registry";

export const COMPACT_NAME_LIMIT = 24;
export const NAME_LIMIT = 40;
const MAX_KEPT_EXTENSION = 6;
const MIN_KEPT_BASE = 3;

/** The name cut to the limit, keeping a short extension after the ellipsis. */
export function shortenName(name: string, limit: number): string {
  if (name.length <= limit) return name;
  const dot = name.lastIndexOf(".");
  const extension = dot > 0 ? name.slice(dot) : "";
  if (extension && extension.length <= MAX_KEPT_EXTENSION) {
    const keep = limit - extension.length - 1;
    if (keep > MIN_KEPT_BASE) return name.slice(0, keep) + "…" + extension;
  }
  return name.slice(0, limit - 1) + "…";
}

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

export function formatSize(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`;
  if (bytes < GIB) return `${(bytes / MIB).toFixed(1)} MB`;
  return `${(bytes / GIB).toFixed(2)} GB`;
}

export interface ChipButtons {
  open: boolean;
  preview: boolean;
  collabora: boolean;
  copy: boolean;
  download: boolean;
  remove: boolean;
}

export const isUploading = (a: ComposerAttachment): boolean =>
  a.uploadProgress !== undefined && a.uploadProgress < 100;

const inMessage = (a: ComposerAttachment) => a.mailbox !== undefined && a.uid !== undefined;

/** The buttons of an entry in its current state. */
export function chipButtons(
  a: ComposerAttachment,
  { readonly = false, showPreview = false } = {},
): ChipButtons {
  const copyable = inMessage(a) || a.serverPath !== undefined || a.stagedKey !== undefined;
  const hasSource = copyable || a.file !== undefined;
  return {
    open: hasSource && !isUploading(a),
    preview: showPreview && !hasSource && canPreview(a.name),
    collabora: !readonly && canOpenInCollaboraByExtension(a.name),
    copy: copyable,
    download: !!a.url,
    remove: !readonly,
  };
}
