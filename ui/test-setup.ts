// IndexedDB for unit tests: a real implementation in memory, fresh per test file.
import 'fake-indexeddb/auto';
