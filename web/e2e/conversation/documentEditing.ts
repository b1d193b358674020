// The page's document editor: configured or not as the test says.
export const editorState = { enabled: false };

export const isCollaboraEnabled = (): boolean => editorState.enabled;
export function initCollabora(): void {}
export async function openFileInCollabora(): Promise<void> {}
