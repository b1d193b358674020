// Closing the main window keeps the program and its session: the window
// only hides, and the tray brings it back.
import type { AppWindow } from "../../core/native";

export async function registerCloseToTray(currentWindow: () => AppWindow): Promise<void> {
  try {
    const win = currentWindow();
    await win.onCloseRequested(async (event) => {
      event.preventDefault();
      console.info("[Main] Close requested — minimizing to tray (session stays alive)");
      try {
        await win.hide();
      } catch (err) {
        console.error("[Main] win.hide() failed:", err);
      }
    });
    console.info("[Main] Close-to-tray handler registered");
  } catch (err) {
    console.warn("[Main] Close-to-tray handler not registered:", err);
  }
}
