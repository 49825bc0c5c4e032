/** The sentence the palette's "Storage usage" shows. */
export async function storageUsageText(
  storage: StorageManager | undefined = globalThis.navigator?.storage,
): Promise<string> {
  if (!storage || typeof storage.estimate !== 'function') return 'Storage usage is unavailable in this browser.';
  const { usage = 0, quota = 0 } = await storage.estimate();
  const mb = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);
  return `Using ${mb(usage)} MB of ~${mb(quota)} MB available.`;
}
