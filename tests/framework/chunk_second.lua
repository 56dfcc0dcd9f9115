chunkSecond = "second"
