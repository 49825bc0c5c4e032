// Loaded on first use only: KaTeX and its stylesheet stay out of the initial bundle.
import katex from 'katex';
import 'katex/dist/katex.min.css';

export default katex;
