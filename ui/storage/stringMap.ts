// Maps and sets keyed by text for the per-note tables of a large library (one entry per note
// path or id). A JavaScriptCore Map spends about 200 bytes on each entry, a plain object
// without a prototype under 30: with 20,000 notes and five such tables that is some 20 MB.
// Iteration follows the object's key order (keys that read as array indexes first), which
// none of their users relies on.

type Table<V> = Record<string, V>;

const table = <V>(): Table<V> => Object.create(null) as Table<V>;

/** A Map from text to `V`, kept in a prototype-less object. */
export class StringMap<V> {
  private items = table<V>();
  private count = 0;

  constructor(entries?: Iterable<readonly [string, V]>) {
    if (entries) for (const [k, v] of entries) this.set(k, v);
  }

  get size(): number {
    return this.count;
  }

  get(key: string): V | undefined {
    return this.items[key];
  }

  has(key: string): boolean {
    return key in this.items;
  }

  set(key: string, value: V): this {
    if (!(key in this.items)) this.count++;
    this.items[key] = value;
    return this;
  }

  delete(key: string): boolean {
    if (!(key in this.items)) return false;
    delete this.items[key];
    this.count--;
    return true;
  }

  clear(): void {
    this.items = table<V>();
    this.count = 0;
  }

  keys(): string[] {
    return Object.keys(this.items);
  }

  *entries(): Generator<[string, V]> {
    for (const k of Object.keys(this.items)) if (k in this.items) yield [k, this.items[k]];
  }

  [Symbol.iterator](): Generator<[string, V]> {
    return this.entries();
  }
}

/** A Set of texts, kept in a prototype-less object. */
export class StringSet {
  private readonly map = new StringMap<true>();

  constructor(keys?: Iterable<string>) {
    if (keys) for (const k of keys) this.add(k);
  }

  get size(): number {
    return this.map.size;
  }

  has(key: string): boolean {
    return this.map.has(key);
  }

  add(key: string): this {
    this.map.set(key, true);
    return this;
  }

  delete(key: string): boolean {
    return this.map.delete(key);
  }

  keys(): string[] {
    return this.map.keys();
  }

  [Symbol.iterator](): Iterator<string> {
    return this.keys()[Symbol.iterator]();
  }
}
