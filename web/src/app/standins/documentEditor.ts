// Stand-in for opening a mail attachment in the document editor.
export async function openAttachmentInCollabora(
  folder: string,
  uid: number,
  partId: string,
  filename: string,
): Promise<void> {
  throw new Error(
    `Opening ${filename} (${folder} ${uid}/${partId}) in the editor is not available yet`,
  );
}
