// Whether a video-meeting account is configured in the server preferences.
import { getPrefs } from "../../core/prefs";

export function isZoomEnabled(): boolean {
  const prefs = getPrefs();
  const filled = (key: string) => typeof prefs[key] === "string" && prefs[key] !== "";
  return (
    prefs.MPZoomEnabled === "YES" &&
    filled("MPZoomAccountId") &&
    filled("MPZoomClientId") &&
    filled("MPZoomClientSecret")
  );
}
