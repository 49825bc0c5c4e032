// The UI's data layer: host bridge, browser storage, notes store, snapshots, images,
// browser folder sync and desktop note sync. Import from here.
export * from './types';
export * from './bridge';
export * from './displayTitle';
export * from './paths';
export * from './db';
export * from './images';
export * from './folderSync';
export * from './store';
export * from './persistPass';
export * from './snapshotSpacing';
export * from './pageMessages';
export * from './pageLifecycle';
export * from './react';
export * from './snapshots';
export * from './desktopSync';
