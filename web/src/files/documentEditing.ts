// Stand-in until document editing lands: off, so the create menu offers no
// documents and nothing is created.

export function isCollaboraEnabled(): boolean {
  return false;
}

export function initCollabora(): void {}

export async function openFileInCollabora(path: string, name: string): Promise<void> {
  void path;
  void name;
}
