// Stand-in for the page-wide attachment clipboard until the composer's
// attachments land: it keeps the items and their count, without staging
// their bytes.
import { computed, shallowRef } from "vue";

export interface ClipboardItem {
  filename: string;
  type: string;
  size: number;
  serverPath?: string;
  mailbox?: string;
  uid?: string;
  partId?: string;
}

const items = shallowRef<ClipboardItem[]>([]);

const sameSource = (a: ClipboardItem, b: ClipboardItem) =>
  a.serverPath !== undefined
    ? a.serverPath === b.serverPath
    : a.mailbox === b.mailbox && a.uid === b.uid && a.partId === b.partId;

export const clipboardItems = computed(() => items.value);
export const clipboardCount = computed(() => items.value.length);
export const hasClipboardData = computed(() => items.value.length > 0);

export function copyAttachments(list: ClipboardItem[]): void {
  items.value = [...list];
}

export function addAttachments(list: ClipboardItem[]): void {
  const next = [...items.value];
  for (const item of list) if (!next.some((known) => sameSource(known, item))) next.push(item);
  items.value = next;
}
