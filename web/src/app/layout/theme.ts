// The colour theme of the document: "dark", or "system" while the desktop
// prefers dark, puts the class "dark" on the root element.
const DARK_QUERY = "(prefers-color-scheme:dark)";

export function applyTheme(
  value: string | undefined,
  root: HTMLElement = document.documentElement,
) {
  const theme = value || "system";
  const prefersDark =
    typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
  const dark = theme === "dark" || (theme === "system" && prefersDark);
  root.classList.toggle("dark", dark);
  root.dataset.theme = theme;
}
