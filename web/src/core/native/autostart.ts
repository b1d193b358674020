// The shell's start-at-login switch.
import { invoke } from "./ipc";

export const isAutostartEnabled = (): Promise<boolean> =>
  invoke<boolean>("plugin:autostart|is_enabled");
export const enableAutostart = (): Promise<void> => invoke<void>("plugin:autostart|enable");
export const disableAutostart = (): Promise<void> => invoke<void>("plugin:autostart|disable");
