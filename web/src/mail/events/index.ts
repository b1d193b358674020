// Between the server's asynchronous items and the front end: folder events,
// new-mail alerts, the auto-mark registry and a few small helpers.
export * from "./autoMark";
export * from "./folderEvents";
export * from "./helpers";
export * from "./newMailAlert";
