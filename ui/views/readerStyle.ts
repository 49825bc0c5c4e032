// The reader appearance (font, measure, size) as custom properties of the document root.
import type { ReaderSettings } from '../storage/types';

// The serif and sans faces are bundled; each family named here that the system lacks would cost
// a font lookup per size and weight at the first layout.
const FONTS: Record<ReaderSettings['font'], string> = {
  serif: '"Newsreader", "Noto Sans Arabic", serif',
  sans: '"Inter", "Noto Sans Arabic", sans-serif',
  mono: 'ui-monospace, "SF Mono", "JetBrains Mono", "Noto Sans Arabic", monospace',
};
const MEASURES: Record<ReaderSettings['width'], string> = { narrow: '34rem', normal: '42rem', wide: '52rem' };
const SIZES: Record<ReaderSettings['size'], string> = { sm: '1.05rem', md: '1.2rem', lg: '1.36rem' };

/** Applies the reader appearance as the root's custom properties. */
export function applyReader(reader: ReaderSettings) {
  const s = document.documentElement.style;
  s.setProperty('--kavro-body-font', FONTS[reader.font] ?? FONTS.serif);
  s.setProperty('--kavro-measure', MEASURES[reader.width] ?? MEASURES.normal);
  s.setProperty('--kavro-editor-size', SIZES[reader.size] ?? SIZES.md);
}
