// A page that signs in and drives the calendar module in the browser: the
// folder tree, a period's events, and a publish that carries a stored
// attachment over by download and upload, beside a new upload.
import {
  calendarPublish,
  calendarRead,
  findCalendarFolders,
  findEvents,
} from "../../src/calendar/api";
import { getZENROClient, initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";

async function run(server: string) {
  await initEngine();
  await initZENROClient({ baseUrl: server }).login("ann", "ann-pass");
  const folders = (await findCalendarFolders()).map((f) => f.path);
  const events = await findEvents("Calendar", {
    timeFrom: "20260101T000000",
    timeTill: "20260201T000000",
  });
  const review = await calendarRead("Calendar", "2");
  const client = getZENROClient();
  const form = new FormData();
  form.append("fileData", new File(["my notes"], "notes ü.txt", { type: "text/plain" }));
  const uploadUrl = `${client.getBaseUrl()}/Session/${client.getSessionId()}/UPLOAD/up-1`;
  const uploaded = (await fetch(uploadUrl, { method: "POST", body: form })).status;
  const uid = await calendarPublish("Calendar", {
    uid: "browser-1@example.test",
    summary: "From the browser",
    dtStart: "20260121T100000",
    dtEnd: "20260121T110000",
    allDay: false,
    attachmentUploadIds: ["up-1"],
    existingAttachmentRefs: (review?.attachments ?? []).map((a) => ({
      uid: "2",
      partId: a.partId,
      name: a.name,
    })),
  });
  return { folders, summaries: events.map((e) => e.summary), uploaded, uid };
}

declare global {
  interface Window {
    calendarRun: (server: string) => ReturnType<typeof run>;
  }
}
window.calendarRun = run;
