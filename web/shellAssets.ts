import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

export const FULLCALENDAR_FILE = "fullcalendar.min.js";

/** The pinned FullCalendar global build, which the page loads as a classic script. */
export function fullCalendarSource(): Buffer {
  // The package exports no path to it; it sits beside the package's manifest.
  return readFileSync(
    fileURLToPath(new URL("node_modules/fullcalendar/index.global.min.js", import.meta.url)),
  );
}

// The server's scripts travel with the front end's assets.
const SERVER_SCRIPTS = new URL("../server-scripts/", import.meta.url);

/**
 * Serves the calendar library beside the page while developing and writes it
 * there in the build: the page names it as a plain script, which the bundler
 * leaves alone. The build also carries the server scripts.
 */
export function shellAssets(): Plugin {
  return {
    name: "norva-shell-assets",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        if (!req.url?.split("?")[0].endsWith("/" + FULLCALENDAR_FILE)) return next();
        res.setHeader("Content-Type", "text/javascript");
        res.end(fullCalendarSource());
      });
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: FULLCALENDAR_FILE, source: fullCalendarSource() });
      for (const fileName of readdirSync(SERVER_SCRIPTS).filter((f) => f.endsWith(".wovk"))) {
        const source = readFileSync(new URL(fileName, SERVER_SCRIPTS));
        this.emitFile({ type: "asset", fileName, source });
      }
    },
  };
}
