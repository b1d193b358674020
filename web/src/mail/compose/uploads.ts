// Stand-in until the composer's uploads land: the upload of a file to the
// server session, with the name and shape the cross-system mover calls.
export function uploadAttachment(file: File): Promise<string> {
  return Promise.reject(new Error(`Uploading ${file.name} is not available yet`));
}
