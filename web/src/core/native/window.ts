// The current window of the window shell: its close requests and hiding.
// The frame decides what a close does (it hides the main window while a tray
// can bring it back) and then tells the page through this event.
import { invoke, listen, type UnlistenFn } from "./ipc";

export const CLOSE_REQUESTED_EVENT = "norva://close-requested";

export interface CloseRequestedEvent {
  preventDefault(): void;
  isPreventDefault(): boolean;
}

export interface AppWindow {
  onCloseRequested(
    handler: (event: CloseRequestedEvent) => void | Promise<void>,
  ): Promise<UnlistenFn>;
  hide(): Promise<void>;
}

export function getCurrentWindow(): AppWindow {
  return {
    onCloseRequested(handler) {
      return listen(CLOSE_REQUESTED_EVENT, () => {
        let prevented = false;
        void handler({
          preventDefault: () => (prevented = true),
          isPreventDefault: () => prevented,
        });
      });
    },
    hide: () => invoke<void>("window_hide"),
  };
}
