import type { Text } from '@codemirror/state';

/** The document as one string; joining its lines is several times quicker than `toString` on long documents. */
export function docText(doc: Text): string {
  return doc.length > 100_000 ? doc.toJSON().join('\n') : doc.toString();
}
