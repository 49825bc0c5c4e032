// KaTeX's stylesheet with the fonts it uses inside it, for pages that must draw math with no
// network. Loaded only when an exported note holds math.
import katexCss from 'katex/dist/katex.min.css?raw';

// The app carries KaTeX's fonts; only the WOFF2 form goes into a page (every current browser reads it).
const fontUrls = import.meta.glob('../node_modules/katex/dist/fonts/*.woff2', {
  query: '?url',
  import: 'default',
}) as Record<string, () => Promise<string>>;

async function dataUrl(url: string): Promise<string> {
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:font/woff2;base64,${btoa(binary)}`;
}

/** Each `src` of the stylesheet's faces becomes its WOFF2 font as a data URL, given `fontData`. */
export function inlineKatexFonts(css: string, fontData: (file: string) => string | undefined): string {
  return css.replace(/src:url\(fonts\/([\w-]+)\.woff2\)[^;}]*/g, (whole, face: string) => {
    const data = fontData(`${face}.woff2`);
    return data ? `src:url(${data}) format("woff2")` : whole;
  });
}

let cached: Promise<string> | null = null;

/** The stylesheet with every KaTeX font inlined; made once per page. */
export function embeddedKatexCss(): Promise<string> {
  cached ??= (async () => {
    const fonts = new Map<string, string>();
    await Promise.all(
      Object.entries(fontUrls).map(async ([path, load]) =>
        fonts.set(path.slice(path.lastIndexOf('/') + 1), await dataUrl(await load())),
      ),
    );
    return inlineKatexFonts(katexCss, (file) => fonts.get(file));
  })();
  cached.catch(() => (cached = null));
  return cached;
}
