resource "aws_instance"   "web" {
  ami  = lookup(var.amis, upper(var.region))
  tags = merge(local.tags, { Name = "web" })

  provisioner "local-exec" {
    command = format("echo %s", self.id)
  }
}

variable "region" {
  default = "us-east-1"
}

variable region_id {
  default = 1
}

locals {
  names = concat(split(",", "a,b"), [])
}

resource "" "x" {
  value = 1
}

module "say \"hi\"" {
  source = "./m"
}
