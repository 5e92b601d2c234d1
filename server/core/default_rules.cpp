/*
 * Holds the access rules a namespace starts from, as text compiled into the program, and picks one
 * of three by the namespace's name. The texts carry their own // comments, so whatever parses them
 * must accept more than plain JSON. Their raw strings need a named delimiter because conditions
 * such as newData.hasChildren() end in a parenthesis followed by a quote, which would close an
 * undelimited raw string early. Nothing is parsed or checked at this point, so a mistake in a rule
 * still compiles and shows only once the text is read.
 */
#include "server/core/default_rules.h"

namespace server {
namespace {

// The game's own database: leaderboard, shared scenes, votes, the storage index.
const char* const kGameRules =
    R"rules(// Access rules of the game's own database. Edit and restart the server to change them; the
// admin token bypasses them. Reads and writes are refused wherever no rule grants them.
{
  "rules": {
    // The leaderboard: everyone reads it; each player writes only their own entry, a finite
    // destruction of at least 0 whose priority equals it (the ranking order).
    "LEADERBOARD": {
      ".read": true,
      "$section": {
        // The rank of an entry is counted from this index, without reading the section.
        ".indexOn": ".priority",
        "$uid": {
          ".write": "auth != null && auth.uid == $uid",
          ".validate": "newData.isNumber() && newData.val() >= 0 && newData.val() < 1000000000000 && newData.getPriority() == newData.val()"
        }
      }
    },
    // Each scene's own board, with the same rules as the global one; the server keeps the
    // best of each under SceneBest.
    "SceneScores": {
      ".read": true,
      "$scene": {
        // Ranks on a scene's board are counted from this index, as on the global board.
        ".indexOn": ".priority",
        "$uid": {
          ".write": "auth != null && auth.uid == $uid",
          ".validate": "newData.isNumber() && newData.val() >= 0 && newData.val() < 1000000000000 && newData.getPriority() == newData.val()"
        }
      }
    },
    "SceneBest": { ".read": true },
    // Shared-scene records and their vote totals are kept by the server.
    "scene": {
      ".read": true,
      // The browser's four orders, read a page at a time.
      ".indexOn": ["Downloads", "Likes", "Dislikes", "uploadTime"]
    },
    "Scenes": { ".read": true },
    // One vote per player and scene: 1 (like) or -1 (dislike), changeable, withdrawn by null.
    "Votes": {
      "$scene": {
        "$uid": {
          ".read": "auth != null && auth.uid == $uid",
          ".write": "auth != null && auth.uid == $uid && root.child('scene/' + $scene).exists()",
          ".validate": "newData.isNumber() && (newData.val() == 1 || newData.val() == -1)"
        }
      }
    },
    // One report per player and shared scene, never changed: a reason from the game's list
    // and the server's time. Enough reporters hide the scene until the operator decides.
    "Reports": {
      "$scene": {
        "$uid": {
          ".read": "auth != null && auth.uid == $uid",
          ".write": "auth != null && auth.uid == $uid && !data.exists() && root.child('scene/' + $scene).exists()",
          ".validate": "newData.hasChildren(['reason', 'time'])",
          "reason": { ".validate": "newData.isString() && newData.val().matches(/^(offensive|violent|spam|broken|other)$/)" },
          "time": { ".validate": "newData.val() == now" },
          "$other": { ".validate": false }
        }
      }
    },
    // The index of uploaded files: the scene's owner marks its two objects with 0.
    "StorageDirectory": {
      ".read": true,
      "scenes": {
        "$name": {
          "$object": {
            ".write": "auth != null && root.child('scene/' + $name + '/owner').val() == auth.uid",
            ".validate": "($object == 'Data' || $object == 'Icon') && newData.isNumber() && newData.val() == 0"
          }
        }
      }
    }
  },
  // Storage objects, first matching pattern wins; '*' is one path segment. A player creates a
  // shared scene's two objects once and becomes its owner; only the owner or the admin deletes
  // it, which removes its record, votes and both objects together.
  "storage": {
    "scenes/*/Data": {
      "write": "create",
      "maxBytes": 65536,
      "contentTypes": [".txt", "text/plain", "text/plain; charset=utf-8"],
      "check": "scene"
    },
    "scenes/*/Icon": {
      "write": "create",
      "maxBytes": 262144,
      "contentTypes": [".png", "image/png"],
      "check": "png"
    }
  }
}
)rules";

// The two shared databases, one node per app of the maker ("$app").
const char* const kSharedRules =
    R"rules(// Access rules of a shared database (one node per app). Edit and restart the server to change
// them; the admin token bypasses them. Feature switches, ad settings and counter resets are the
// operator's: no player rule grants them.
{
  "rules": {
    // The developers' work-time stamps (written only from the development build): one text of
    // the time of day per stamp, never replaced.
    "WorkTimeTracker": {
      "$app": {
        ".read": "auth != null",
        "$ticks": {
          ".write": "auth != null && !data.exists()",
          ".validate": "newData.isString() && newData.val().length <= 32"
        }
      }
    },
    "$app": {
      "Settings": {
        // Feature switches, the analytics interval and the ad settings are public to read.
        ".read": true,
        // The connection test writes a random number below 100000.
        "Testing": {
          ".write": "auth != null",
          ".validate": "newData.isNumber() && newData.val() >= 0 && newData.val() < 100000"
        },
        // Fill-rate counters: a signed-in player adds one, nobody else changes them.
        "Advertisement": {
          "$network": {
            "FillRate": {
              "$counter": {
                ".write": "auth != null && data.isNumber() && newData.isNumber() && newData.val() == data.val() + 1"
              }
            }
          }
        }
      },
      "Users": {
        "GetActiveUsers": { ".read": true },
        // A counter only ever goes up by one (the game sends a server-side increment).
        "ActiveUsers": {
          ".read": true,
          ".write": "auth != null && data.isNumber() && newData.isNumber() && newData.val() == data.val() + 1"
        },
        "LastUser": {
          ".write": "auth != null && newData.isString() && newData.val() == auth.uid"
        },
        // Each player's statistics record, under the first character of their id; only the
        // operator reads them.
        "UserStatistics": {
          "$c": {
            "$uid": {
              ".write": "auth != null && auth.uid == $uid && $uid.beginsWith($c)",
              ".validate": "newData.hasChildren()"
            }
          }
        }
      }
    }
  }
}
)rules";

// An empty "rules" object contains no grant, so every player read and write is refused by default.
// It also names no index and has no "storage" section. Keeping it as a complete document, not an
// empty string, lets callers handle the text of every namespace in the same way.
const char* const kClosedRules =
    R"rules(// Access rules of a namespace the game does not use: nothing but the admin token reaches it.
{
  "rules": {}
}
)rules";

}  // namespace

// Names are compared exactly, case included, so "Game" gets the closed rules and not the game's.
// There is no error result: an unknown or misspelled name is answered like an unused one, which
// errs towards refusing access. The caller receives its own copy of the text and may change it
// without affecting later calls.
std::string DefaultRulesText(const std::string& ns) {
    // Of the three texts, this one alone names indexes and storage patterns. Its conditions lean
    // on other records: a vote of 1 by player u1 at Votes/s1/u1 passes only while scene/s1 exists,
    // and a vote of 2 fails validation. Renaming the "scene" node would therefore also mean
    // changing the vote, report and storage directory conditions that look it up.
    if (ns == "game") return kGameRules;
    // Both namespaces get the same text, so an edit to it changes the defaults of both. Its
    // counters accept only the stored number plus one: at 41, a player may write 42 but neither 41
    // nor 43. A counter that does not exist fails data.isNumber(), so a player cannot start one;
    // its first number has to be written with the admin token.
    if (ns == "rest" || ns == "tobrack") return kSharedRules;
    // A new namespace that players should reach needs its own branch above this line; until then
    // only the admin token gets in.
    return kClosedRules;
}

}  // namespace server
