// The shell's application, resource and opener commands.
import { invoke } from "./ipc";

export const getVersion = (): Promise<string> => invoke<string>("plugin:app|version");
export const getName = (): Promise<string> => invoke<string>("plugin:app|name");
export const getIdentifier = (): Promise<string> => invoke<string>("plugin:app|identifier");

export const closeResource = (rid: number): Promise<void> =>
  invoke<void>("plugin:resources|close", { rid });

/** Opens an http(s), mailto or tel URL with the desktop's default program. */
export const openUrl = (url: string): Promise<void> =>
  invoke<void>("plugin:opener|open_url", { url });
