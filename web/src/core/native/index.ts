export * from "./ipc";
export * from "./app";
export * from "./window";
