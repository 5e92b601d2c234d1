// Templates: named recipes that build an object tree (components with their field values,
// children). Templates are data built in content/, not subclasses. Instantiate names the copy
// "<template name>(Clone)"; the scene line format depends on that.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine {

class Object;

struct Template {
    std::string name;
    // Fills `root` (already named, positioned and parented) with components and children.
    std::function<void(Object& root)> build;
};

// Process-wide registry of templates by name. Pointers stay valid until Clear.
class Templates {
  public:
    static const Template* Register(Template t);  // replaces one of the same name
    static const Template* Find(const std::string& name);
    static std::vector<std::string> Names();
    static void Clear();

  private:
    static std::map<std::string, Template>& Registry();
};

}  // namespace engine
