// What the main window shows when the boot ends before the application is
// mounted (the engine or the saved credentials failed to load): a short
// text instead of an empty page. The cause is in the console.

export const START_FAILED_TEXT = "norva could not start. Reload the window to try again.";

export function showStartFailure(doc: Document = document): void {
  const mount = doc.getElementById("app");
  if (!mount || mount.childElementCount > 0) return;
  const text = doc.createElement("p");
  text.className = "start-failure flex h-screen items-center justify-center text-slate-600";
  text.setAttribute("role", "alert");
  text.textContent = START_FAILED_TEXT;
  mount.appendChild(text);
}
