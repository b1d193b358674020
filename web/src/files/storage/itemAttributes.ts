// Sharing and lock fields of listing items, read in one batch; a path whose
// read failed once is not asked again until sign-out.
import { getZENROClient } from "../../core/client";
import { processFetchItemAttributes } from "../../core/engine";
import type { ZENROElement } from "../../core/xml";
import { normalizeZenroPath } from "./paths";
import { childOf, childText, textOf } from "./replyElements";
import type { FileItem } from "./types";

const failed = new Set<string>();

export function clearFailedAttributes(): void {
  failed.clear();
}

function clearFields(item: FileItem): void {
  Object.assign(item, {
    isShared: false,
    hasACL: false,
    hasPublicLink: false,
    additionalState: 0,
    isLocked: false,
    lockedBy: "",
    lockToken: "",
    lockTimeTill: "",
  });
}

function lockOf(el: ZENROElement | undefined): ZENROElement | undefined {
  return (
    childOf(childOf(el, "locks"), "elem") ?? childOf(el, "fileLockData") ?? childOf(el, "elem")
  );
}

function applyAnswer(item: FileItem, data: ZENROElement[]): void {
  const sharing = JSON.parse(processFetchItemAttributes(JSON.stringify(data))) as {
    isShared: boolean;
    hasACL: boolean;
    hasPublicLink: boolean;
  };
  let { hasACL, hasPublicLink } = sharing;
  if (!sharing.isShared) {
    for (const el of data) {
      hasPublicLink ||= el.accessPwd !== undefined || childOf(el, "accessPwd") !== undefined;
      hasACL ||= childOf(el, "ACL") !== undefined;
    }
  }
  const lock = lockOf(data[0]);
  Object.assign(item, {
    isShared: hasACL || hasPublicLink,
    hasACL,
    hasPublicLink,
    additionalState: (hasPublicLink ? 1 : 0) | (hasACL ? 2 : 0),
    isLocked: lock !== undefined,
    lockedBy:
      childText(lock, "owner") ||
      childText(lock, "user") ||
      textOf(lock, "owner") ||
      textOf(lock, "user"),
    lockToken: textOf(lock, "token"),
    lockTimeTill: textOf(lock, "expires") || textOf(lock, "timeTill"),
  });
}

/** Fills the items' sharing and lock fields in place. */
export async function fetchItemAttributes(items: FileItem[]): Promise<void> {
  const asked: Array<[FileItem, string]> = [];
  for (const item of items) {
    const path = normalizeZenroPath(item.path);
    if (failed.has(path)) clearFields(item);
    else asked.push([item, path]);
  }
  if (asked.length === 0) return;
  const answers = await getZENROClient().batchRequest(
    asked.map(([, fileName]) => ({ op: "fileAttrRead", params: { fileName } })),
  );
  asked.forEach(([item, path], i) => {
    const answer = answers[i];
    try {
      if (!answer || answer.error !== undefined) throw new Error(answer?.error);
      applyAnswer(item, answer.data);
    } catch {
      failed.add(path);
      clearFields(item);
    }
  });
}
