// The unit that makes the engine test programs' shared precompiled header.
