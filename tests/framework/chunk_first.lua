-- A chunk that sets a global and then fails.
chunkFirst = "first"
error("the first chunk failed")
