// Shared code of the build tools (the resource-pack builder and the data
// generator) lives in this folder.
