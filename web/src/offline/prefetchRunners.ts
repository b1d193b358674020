// The runner of each prefetch kind; a runner registered before keeps its place.
import { runCalendarActive, runFileContent, runModuleFull } from "./contentPrefetch";
import { runMailAttachment, runMailBody } from "./mailPrefetch";
import { hasRunner, registerRunner, type PrefetchKind, type PrefetchRunner } from "./scheduler";

const RUNNERS: Record<PrefetchKind, PrefetchRunner> = {
  mail_body: runMailBody,
  mail_attachment: runMailAttachment,
  file_content: runFileContent,
  module_full: runModuleFull,
  calendar_active: runCalendarActive,
};

export function registerPrefetchRunners(): void {
  for (const [kind, runner] of Object.entries(RUNNERS)) {
    if (!hasRunner(kind)) registerRunner(kind, runner);
  }
}
