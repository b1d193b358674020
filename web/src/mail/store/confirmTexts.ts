// The questions the bulk actions ask before they change several messages.

const plural = (n: number) => (n === 1 ? "" : "s");
const messages = (n: number) => `${n} message${plural(n)}`;

export const markQuestion = (n: number, read: boolean) =>
  `Mark ${messages(n)} as ${read ? "read" : "unread"}?`;

export const moveQuestion = (n: number, target: string) => `Move ${messages(n)} to ${target}?`;

export const permanentQuestion = (n: number) =>
  `Permanently delete ${messages(n)}? This cannot be undone.`;

export const trashQuestion = (n: number, trash: string) =>
  `Delete ${messages(n)}? They will be moved to ${trash}.`;

export const mixedQuestion = (n: number) => `Delete ${messages(n)}?`;

export const noTrashQuestion = (n: number) =>
  `Permanently delete ${messages(n)}? Your account has no Trash folder, so this cannot be undone.`;

export const inTrashQuestion = (n: number) =>
  `Permanently delete ${messages(n)}? They are already in Trash, this cannot be undone.`;
