// Stand-in for the files mirror until it lands: listings seed nothing.
export async function putRows(rows: unknown[]): Promise<void> {
  void rows;
}
