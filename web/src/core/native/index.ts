export * from "./ipc";
export * from "./app";
