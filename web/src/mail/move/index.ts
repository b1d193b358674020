export { dispatchMove } from "./dispatchMove";
export { startCrossSystemMove } from "./crossMove";
export { fetchOvkMessageRaw } from "./rawMessage";
export { reconstructRfc822FromZenro } from "./rebuild";
export { default as MoveToFolderDialog } from "./MoveToFolderDialog.vue";
export { default as MoveProgressDialog } from "./MoveProgressDialog.vue";
export * from "./types";
