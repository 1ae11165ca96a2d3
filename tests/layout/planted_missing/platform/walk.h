// A room whose stem the planted map holds only inside longer words.
