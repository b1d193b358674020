export * from "./ipc";
export * from "./app";
export * from "./autostart";
export * from "./window";
