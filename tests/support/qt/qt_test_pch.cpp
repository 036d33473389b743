// The unit that makes the window test programs' shared precompiled header.
