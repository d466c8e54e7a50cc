/** Six random base-36 characters, to keep element ids of separate instances apart. */
export function randomSuffix(): string {
  const digits = crypto.getRandomValues(new Uint8Array(6));
  return Array.from(digits, (byte) => (byte % 36).toString(36)).join('');
}
