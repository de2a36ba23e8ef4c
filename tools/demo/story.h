// The demo story's script, in the script player's format (code page 932, CR LF):
//   #1000#P1000          label, then the voice "P1000.wav" (some labels add #Cnn#Fnnnn)
//   <text>               one line of characters (a few half-width), at most 256 bytes
//   #1001#P1001          the next message's label, and so on to the chapter's last message,
//   <text>
//   (empty line)         after which no label one above it exists: the chapter ends there
//   ...
//   #end
#pragma once

#include <string>
#include <vector>

// The whole script file.
std::string BuildScript();

// Every message number, in script order, and each chapter's last message.
std::vector<int> StoryMessageNumbers();
std::vector<int> ChapterLastMessages();

// Checks the rules the script player relies on: every text at most 256 bytes of whole
// characters, without control bytes or '#'. False with the reason otherwise.
bool CheckMessageText(const char* text, std::string* why);
bool CheckStory(std::string* why);
